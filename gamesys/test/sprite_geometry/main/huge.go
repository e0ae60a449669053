components {
  id: "sprite"
  component: "/main/huge.spritec"
}
