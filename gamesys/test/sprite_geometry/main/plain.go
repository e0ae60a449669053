components {
  id: "sprite"
  component: "/main/plain.spritec"
}
